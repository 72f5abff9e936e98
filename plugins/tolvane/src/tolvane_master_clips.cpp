/*
 * Turns the entries of a medium's XML clip list into AAF files, one transient file per request, by
 * enriching the master mob the clip's own container delivers. InitializeInstance must succeed
 * first, since it creates the metadata handler; InitParsing then fills the handler's clip list,
 * and Count and GetMetadata work by index into that list. GetMetadata copies one record, adds
 * comments from it, and for a clip with an eye value pairs it and writes tagged values. Pairing
 * changes the shared list, so listing one eye also alters the record of the other. Failures are
 * thrown as int codes inside Guarded blocks.
 */
#include "tolvane_master_clips.h"

#include <cwctype>
#include <string>

#include "aaf/AAF.h"
#include "aaf/AAFClassDefUIDs.h"
#include "aaf/AAFTypeDefUIDs.h"
#include "frame/aaf_builtin_defs.h"
#include "frame/aaf_identification.h"
#include "frame/aaf_utils.h"
#include "frame/ids_tolvane.h"
#include "frame/lorn_bundle.h"
#include "frame/lorn_guard.h"
#include "frame/lorn_strings.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "media_container_base.h"
#include "tolvane_metadata_handler.h"

namespace Vesk::Impl {

namespace {

// Passed to RegisterOptionalPropertyDef in AddMasterMobAttributes as the id of the mob's attribute
// list, so files written with another value would carry a different property.
const aafUID_t kAAFPropID_MobAttributeList{0x60958183, 0x47b1, 0x11d4,
                                           {0xa0, 0x1c, 0x00, 0x04, 0xac, 0x96, 0x9f, 0x50}};

// The eye suffix of a stereoscopic clip's file name, and its length.
constexpr size_t kEyeSuffixLength = 6;

// Negative HRESULTs are failures; success codes other than zero, such as S_FALSE, pass. The code
// is thrown as int, the same type the other throws here use.
void CheckAAF(HRESULT result) {
    if (result < 0) throw static_cast<int>(result);
}

// Compares one wchar_t at a time, so strings of different length are unequal at once and the loop
// can index both with i.
bool SameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
    }
    return true;
}

// The comment category a user-metadata name is written under.
std::wstring CommentCategory(const std::wstring& name) {
    // Names missing from this table pass through unchanged. The match ignores case, but the
    // category returned has the spelling given here: "cameraprocessdiscriminationcode" becomes
    // "CameraProcessDiscrimination".
    static const struct {
        const wchar_t* name;
        const wchar_t* category;
    } kRenamed[] = {
        {L"NeutralDensityFilterWheelSetting", L"NeutralDensityFilterWheel"},
        {L"CameraProcessDiscriminationCode", L"CameraProcessDiscrimination"},
    };
    for (const auto& renamed : kRenamed) {
        if (SameIgnoringCase(name, renamed.name)) return renamed.category;
    }
    return name;
}

// The count governs the loop, so a bundle with a count of 0 may leave skippedNames null. A count
// above the array's real length would read past its end.
bool IsSkipped(const std::wstring& name, const MasterClipsBundle& bundle) {
    for (size_t i = 0; i < bundle.skippedNameCount; ++i) {
        if (SameIgnoringCase(name, bundle.skippedNames[i])) return true;
    }
    return false;
}

// The creation date where the bundle writes it, the user metadata, then the four colour-decision
// values where the bundle writes them, as comments of the master mob.
void AppendComments(IAAFMob* mob, const TOLVANE_XML::NONREALTIMEMETADATAXML& clip, const MasterClipsBundle& bundle) {
    if (bundle.creationDateComment && !clip.creationDate.empty()) {
        CheckAAF(mob->AppendComment(L"CreationDate", clip.creationDate.c_str()));
    }
    for (const auto& meta : clip.userDescriptiveMetadata.metas) {
        // A name without a value gives no comment at all, rather than an empty one.
        if (meta.value.empty()) continue;
        // Renaming comes before the skip test, so a bundle's skippedNames must hold the renamed
        // form. To leave out "NeutralDensityFilterWheelSetting" the list has to name
        // "NeutralDensityFilterWheel".
        const std::wstring category = CommentCategory(meta.name);
        if (!IsSkipped(category, bundle)) CheckAAF(mob->AppendComment(category.c_str(), meta.value.c_str()));
    }
    if (!bundle.cdlComments) return;
    // Holds pointers to the clip's strings, which is enough because the table does not outlive
    // this call.
    const std::pair<const wchar_t*, const std::wstring*> cdl[] = {
        {L"cdl-Slope", &clip.cdlSlope},
        {L"cdl-Offset", &clip.cdlOffset},
        {L"cdl-Power", &clip.cdlPower},
        {L"cdl-Saturation", &clip.cdlSaturation},
    };
    for (const auto& [category, value] : cdl) {
        if (!value->empty()) CheckAAF(mob->AppendComment(category, value->c_str()));
    }
}

// A string-typed tagged value appended to the list value.
void AppendTaggedValue(IAAFDictionary* dictionary, IAAFTypeDefVariableArray* listType, IAAFPropertyValue* list,
                       const wchar_t* name, std::wstring text) {
    // The list's elements are strong references to tagged value objects, not the objects
    // themselves, so the reference type is looked up to wrap the new object before it is appended.
    LornPtr<IAAFTypeDef> referenceDef;
    CheckAAF(dictionary->LookupTypeDef(kAAFTypeID_TaggedValueStrongReference, &referenceDef));
    LornPtr<IAAFTypeDefObjectRef> referenceType;
    CheckAAF(referenceDef->QueryInterface(IID_IAAFTypeDefObjectRef, referenceType.OutArg()));
    CAAFBuiltinDefs defs(dictionary);
    LornPtr<IAAFTaggedValue> tagged;
    CheckAAF(defs.cdTaggedValue()->CreateInstance(IID_IAAFTaggedValue, reinterpret_cast<IUnknown**>(&tagged)));
    // The size is in bytes and takes in the terminating null: "MONOCULAR_LEFT" has 14 characters
    // and gives 15 times sizeof(aafCharacter). An empty text still gives one character, the null.
    const aafUInt32 size = static_cast<aafUInt32>((text.size() + 1) * sizeof(aafCharacter));
    // Initialize wants a writable byte pointer, which is why text is taken by value and its own
    // buffer is passed.
    CheckAAF(tagged->Initialize(name, defs.tdString(), size, reinterpret_cast<aafDataBuffer_t>(text.data())));
    LornPtr<IAAFPropertyValue> element;
    CheckAAF(referenceType->CreateValue(tagged.get(), &element));
    CheckAAF(listType->AppendElement(list, element.get()));
}

}  // namespace

// The values are positional and follow the field order of MasterClipsBundle. Here they give
// product version 2.2013.0.0, no "CreationDate" comment, no skipped names and the colour-decision
// comments switched on. TolvaneMasterClips keeps a reference to its bundle, so a bundle must
// outlive the components built over it, as this namespace-scope constant does.
const MasterClipsBundle kTolvaneMasterClipsBundle = {
    &CompID_TolvaneMetadataHandler,
    &CompID_TolvaneContainer,
    &PluginID_TolvaneMediaVolumePlugin,
    L"MVP_MSP_OrvaneTolvane_64bit",
    2013,
    "TolvaneMasterClips",
    false,
    nullptr,
    0,
    true,
};

int32_t TolvaneMasterClips::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<TolvaneMasterClips>(host, outer, iid, out);
}

// m_Handler is a plain pointer into the object m_Metadata holds, so it is cleared before that
// reference is let go.
TolvaneMasterClips::~TolvaneMasterClips() {
    m_Handler = nullptr;
    m_Metadata.Reset();
    m_ComponentFactory.Reset();
}

// Keeps the host's component factory, which GetMetadata needs later for the containers, and
// creates the metadata handler the bundle names.
int32_t TolvaneMasterClips::InitializeInstance(ILornUnknown* host) {
    if (host == nullptr) return LORN_E_POINTER;
    return Guarded([&] {
        m_ComponentFactory.Reset();
        lorncheck(host->QueryInterface(IID_ILornComponentFactory, m_ComponentFactory.OutArg()));
        lorncheck(m_ComponentFactory->CreateInstance(*m_Bundle.metadataHandler, nullptr, IID_IMetadata,
                                                     m_Metadata.OutArg()));
        // The component is created through IMetadata, but the clip list and the parsing belong to
        // the concrete class. A bundle whose handler does not derive from TolvaneMetadataHandler
        // fails here. The pointer holds no reference of its own; m_Metadata keeps the object
        // alive.
        m_Handler = dynamic_cast<TolvaneMetadataHandler*>(m_Metadata.get());
        if (m_Handler == nullptr) throw static_cast<int>(LORN_E_UNEXPECTED);
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t TolvaneMasterClips::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    if (IsEqualUID(iid, IID_IClips)) {
        *out = static_cast<IClips*>(this);
    } else if (IsEqualUID(iid, IID_IAAFClips)) {
        *out = static_cast<IAAFClips*>(this);
    } else {
        return CLornUnknown::InternalQueryInterface(iid, out);
    }
    // The caller receives a counted reference, taken through the IClips base whichever of the two
    // interfaces was asked for.
    static_cast<IClips*>(this)->AddRef();
    return LORN_OK;
}

// The volume has to be set before the index is looked for, because GetDORIDOZEXMLPath searches the
// volume the handler holds. The second argument of DOMParseProc asks for the clips' own XML as
// well. An index that breaks off midway does not fail here: DOMParseProc keeps the clips it had
// read and answers LORN_OK.
void TolvaneMasterClips::InitParsing() {
    if (m_Handler == nullptr) throw static_cast<int>(LORN_E_UNEXPECTED);
    lorncheck(m_Handler->SetVolume(m_VolumePath.InArg()));
    const std::wstring index = m_Handler->GetDORIDOZEXMLPath();
    const int32_t result = m_Handler->DOMParseProc(GetILornStringFromWString(index).get(), true);
    if (result != 0) {
        g_logger.Write(kLornLogError, "DOM Parse Process failed");
        throw static_cast<int>(LORN_E_FAIL);
    }
}

// Gives 0 while there is no handler, which GetMetadata relies on: its bounds test then refuses
// every index before the handler is used.
uint32_t TolvaneMasterClips::Count() {
    if (m_Handler == nullptr) {
        g_logger.Write(kLornLogError, "Unknown exception, %s(%d)", m_Bundle.sourceName, __LINE__);
        return 0;
    }
    return static_cast<uint32_t>(m_Handler->GetClipList().size());
}

int32_t TolvaneMasterClips::GetMetadata(uint32_t, UTIL::ILornXmlParser**) { return LORN_E_NOTIMPL; }

int32_t TolvaneMasterClips::GetClipName(uint32_t index, VeskString* out) {
    if (index >= m_ClipNames.size()) return LORN_E_FAIL;
    if (out == nullptr) return LORN_E_INVALIDARG;
    *out = m_ClipNames[index];
    return LORN_OK;
}

int32_t TolvaneMasterClips::GetMetadata(uint32_t index, IAAFFile** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    // This test also stands for the missing handler, as Count is 0 then. On this path *out is left
    // as the caller had it; it is set to null just after.
    if (index >= Count()) return LORN_E_BOUNDS;
    *out = nullptr;
    // Declared outside the guarded block so that the failure path below can still close the file.
    LornPtr<IAAFFile> transient;
    const int32_t result = Guarded([&] {
        // A copy, so the pairing further down does not change the values used here. The attribute
        // methods go back to the list by index to see the new pairing.
        const TOLVANE_XML record = m_Handler->GetClipList()[index];
        const TOLVANE_XML::NONREALTIMEMETADATAXML& clip = record.nonRealTimeMetadataXml;

        // The container class comes from the bundle, so another bundle can read its clips through
        // a different container with the rest of this method unchanged.
        LornPtr<IMediaContainer> container;
        lorncheck(m_ComponentFactory->CreateInstance(*m_Bundle.container, nullptr, IID_IMediaContainer,
                                                     container.OutArg()));
        container->SetFilePath(GetILornStringFromWString(record.doridozeClip.clipPath).get());
        if (container->IsContainerSupported() == 0) {
            // The clip is dropped from the listing: say which file and why, unless that is said.
            auto* refusal = dynamic_cast<ContainerRefusal*>(container.get());
            const std::string cause = refusal != nullptr ? refusal->RefusalCause() : "its container does not take it";
            if (!cause.empty()) {
                VeskString path(record.doridozeClip.clipPath.c_str());
                path.ConvertTo(kLornUTF8);
                g_logger.Write(kLornLogError, "%s: %s cannot be listed: %s", m_Bundle.sourceName,
                               path.GetUTF8String() != nullptr ? path.GetUTF8String() : "", cause.c_str());
            }
            return static_cast<int32_t>(LORN_E_FAIL);
        }
        LornPtr<IAAFClips> clipSet;
        // A success code with no clip set is treated as a failure too, since clipSet is used right
        // after.
        if (container->GetAAFMasterClips(&clipSet) < 0 || !clipSet) return static_cast<int32_t>(LORN_E_FAIL);

        aafProductIdentification_t identification{};
        GetProductID(identification, 2, m_Bundle.minorVersion, 0, 0, L"Orvane Corporation", m_Bundle.productName, L"",
                     reinterpret_cast<const aafUID_t&>(*m_Bundle.pluginId));
        CheckAAF(AAFFileOpenTransient(&identification, &transient));

        LornPtr<IAAFFile> clipFile;
        // The container was given the path of a single file, and its first clip is the one taken.
        // The comments and attributes go into this clipFile and reach the caller's file through
        // SaveCopyAs, so they must be added before that copy.
        CheckAAF(clipSet->GetMetadata(0, &clipFile));
        LornPtr<IAAFMob> master;
        CheckAAF(AAFUtils::GetMasterMob(clipFile.get(), &master));

        AppendComments(master.get(), clip, m_Bundle);

        if (!clip.eye.empty()) {
            // A clip that already has a partner is not paired again. PairStereoscopicClip writes
            // pairWith on both sides, so when the second eye is listed its umid is found here and
            // no further component is appended.
            const bool paired = !clip.pairWith.empty() || PairStereoscopicClip(index);
            LornPtr<IAAFHeader> header;
            LornPtr<IAAFDictionary> dictionary;
            // Without a partner, or when the header or dictionary cannot be had, the clip is still
            // handed out, just without stereoscopic attributes.
            if (paired && clipFile->GetHeader(&header) >= 0 && header->GetDictionary(&dictionary) >= 0) {
                AddMasterMobAttributes(index, master.get(), dictionary.get());
            }
        }

        // A failed copy would hand the host an empty clip.
        CheckAAF(clipFile->SaveCopyAs(transient.get()));
        return static_cast<int32_t>(LORN_OK);
    });
    // The transient file may be open already when a later step fails, so it is closed before its
    // reference is released. On success detach passes that reference to the caller, and the file
    // stays open.
    if (result < 0) {
        if (transient) transient->Close();
        return result;
    }
    *out = transient.detach();
    return result;
}

// Puts an attribute list property on the mob and has AddStereoscopicAttributes supply its entries.
// The types are looked up in the dictionary passed in, which must belong to the same file as the
// mob.
int32_t TolvaneMasterClips::AddMasterMobAttributes(uint32_t index, IAAFMob* mob, IAAFDictionary* dictionary) {
    return Guarded([&] {
        if (mob == nullptr || dictionary == nullptr) return static_cast<int32_t>(LORN_E_UNEXPECTED);
        LornPtr<IAAFTypeDef> listDef;
        CheckAAF(dictionary->LookupTypeDef(kAAFTypeID_TaggedValueStrongReferenceVector, &listDef));
        LornPtr<IAAFTypeDefVariableArray> listType;
        CheckAAF(listDef->QueryInterface(IID_IAAFTypeDefVariableArray, listType.OutArg()));
        LornPtr<IAAFClassDef> mobClass;
        CheckAAF(dictionary->LookupClassDef(AUID_AAFMob, &mobClass));
        LornPtr<IAAFPropertyDef> property;
        // The property has to be registered on the mob class before SetPropertyValue can use its
        // definition. Being optional, it leaves mobs without an attribute list valid.
        CheckAAF(mobClass->RegisterOptionalPropertyDef(kAAFPropID_MobAttributeList, L"MobAttributeList", listDef.get(),
                                                       &property));
        LornPtr<IAAFPropertyValue> list;
        CheckAAF(listType->CreateEmptyValue(&list));
        LornPtr<IAAFObject> object;
        CheckAAF(mob->QueryInterface(IID_IAAFObject, object.OutArg()));
        CheckAAF(object->SetPropertyValue(property.get(), list.get()));
        const int32_t result = AddStereoscopicAttributes(listType.get(), list.get(), index, dictionary);
        return result < 0 ? result : static_cast<int32_t>(LORN_OK);
    });
}

int32_t TolvaneMasterClips::AddStereoscopicAttributes(IAAFTypeDefVariableArray* listType, IAAFPropertyValue* list,
                                                      uint32_t index, IAAFDictionary* dictionary) {
    return Guarded([&] {
        // The list's record, not a copy: a pairing just made shows here.
        const TOLVANE_XML& record = m_Handler->GetClipList().at(index);
        const auto& clip = record.nonRealTimeMetadataXml;
        const auto& components = record.doridozeClip.components.elements;
        std::wstring left, right, clipName;
        if (clip.eye == L"left" || clip.eye == L"right") {
            // The left umid goes first whichever eye is being listed, so both clips get the same
            // group name. With umid A for the left clip and B for the right, the left one builds
            // "A|B" from its own umid and pairWith, and the right one builds "A|B" from pairWith
            // and its own umid.
            left = clip.eye == L"left" ? record.doridozeClip.umid : clip.pairWith;
            right = clip.eye == L"left" ? clip.pairWith : record.doridozeClip.umid;
            // A clip without a component record has no name to give.
            if (!components.empty()) clipName = components.front().clipName;
        }
        AppendTaggedValue(dictionary, listType, list, L"_S3D_GROUP_NAME", left + L"|" + right);
        AppendTaggedValue(dictionary, listType, list, L"_S3D_CHANNEL",
                          clip.eye == L"left" ? L"MONOCULAR_LEFT" : L"MONOCULAR_RIGHT");
        // The name comes from the front of the component list, while PairStereoscopicClip appends
        // at the back. A component the record had before pairing therefore takes precedence over
        // the file's base name.
        AppendTaggedValue(dictionary, listType, list, L"_S3D_CLIP_NAME", clipName);
        return static_cast<int32_t>(LORN_OK);
    });
}

// Works on file names. For "/V/Clip/Shot_L.mxf" the stem is "/V/Clip/Shot", the partner looked for
// is "/V/Clip/Shot_R.mxf" and the base name is "Shot". Neither record is changed unless the
// partner is found.
bool TolvaneMasterClips::PairStereoscopicClip(uint32_t index) {
    std::vector<TOLVANE_XML>& clips = m_Handler->GetClipList();
    TOLVANE_XML& self = clips.at(index);
    const std::wstring path = self.doridozeClip.clipPath;
    const size_t slash = path.rfind(L'/');
    const std::wstring tail = slash == std::wstring::npos ? path : path.substr(slash);
    // Too short to carry an eye suffix after a name: no partner can be named.
    if (tail.size() <= kEyeSuffixLength) return false;

    // Case is ignored here and in the search below, so "Shot_l.MXF" is a left eye and can match
    // "shot_r.mxf".
    const bool leftEye = SameIgnoringCase(tail.substr(tail.size() - kEyeSuffixLength), L"_L.mxf");
    const std::wstring stem = path.substr(0, path.size() - kEyeSuffixLength);
    const std::wstring partnerPath = stem + (leftEye ? L"_R.mxf" : L"_L.mxf");
    const size_t stemSlash = stem.rfind(L'/');
    const std::wstring baseName = stemSlash == std::wstring::npos ? stem : stem.substr(stemSlash + 1);

    // The first matching path wins. The references to both records stay valid because the loop
    // adds to their component lists and not to the clip list itself.
    for (TOLVANE_XML& partner : clips) {
        if (!SameIgnoringCase(partner.doridozeClip.clipPath, partnerPath)) continue;
        partner.nonRealTimeMetadataXml.pairWith = self.doridozeClip.umid;
        self.nonRealTimeMetadataXml.pairWith = partner.doridozeClip.umid;
        TOLVANE_XML::DORIDOZECLIP::COMPONENT::COMPONENTELEMENTS named;
        named.clipName = baseName;
        partner.doridozeClip.components.elements.push_back(named);
        self.doridozeClip.components.elements.push_back(named);
        // GetMetadata writes stereoscopic attributes only for a clip with an eye value, so the
        // partner needs one even when its own XML gave none.
        partner.nonRealTimeMetadataXml.eye = leftEye ? L"right" : L"left";
        return true;
    }
    return false;
}

}  // namespace Vesk::Impl
