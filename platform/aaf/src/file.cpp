// Files, the header, identifications and essence data, and the functions that open files.
#include <sys/stat.h>

#include <algorithm>

#include "aaf/Cravel.h"
#include "classes.h"
#include "mxf_reader.h"

namespace cravel::detail {

namespace {

// Written into the identifications made here and returned by CHeader::GetRefImplVersion, so files
// and library report the same number.
constexpr aafProductVersion_t kToolkitVersion{1, 1, 0, 0, kAAFVersionReleased};

// ProductVersion values are held packed: four 16-bit numbers and the release type.
std::vector<uint8_t> PackVersion(const aafProductVersion_t& version) {
    // Four fields of 2 bytes and one of 1 make 9. The fields are copied in the machine's own byte
    // order and without struct padding, so UnpackVersion must use the same offsets: 0, 2, 4, 6 and
    // 8.
    std::vector<uint8_t> bytes(9);
    std::memcpy(bytes.data(), &version.major, 2);
    std::memcpy(bytes.data() + 2, &version.minor, 2);
    std::memcpy(bytes.data() + 4, &version.tertiary, 2);
    std::memcpy(bytes.data() + 6, &version.patchLevel, 2);
    bytes[8] = version.type;
    return bytes;
}

// Reverses PackVersion. An absent property and a value of the wrong length get different errors,
// and the length test keeps the copies below inside the buffer.
aafProductVersion_t UnpackVersion(const ValueData* data) {
    if (data == nullptr) {
        Fail(AAFRESULT_PROP_NOT_PRESENT);
    }
    if (data->bytes.size() != 9) {
        Fail(AAFRESULT_BAD_SIZE);
    }
    aafProductVersion_t version{};
    std::memcpy(&version.major, data->bytes.data(), 2);
    std::memcpy(&version.minor, data->bytes.data() + 2, 2);
    std::memcpy(&version.tertiary, data->bytes.data() + 4, 2);
    std::memcpy(&version.patchLevel, data->bytes.data() + 6, 2);
    version.type = data->bytes[8];
    return version;
}

void SetVersion(CObject* object, P p, const aafProductVersion_t& version) {
    object->Ensure(object->Prop(p)).bytes = PackVersion(version);
}

// The ids are compared as raw bytes, so a difference in any field, label and length included,
// makes them different mobs.
bool SameMobID(const aafMobID_t& a, const aafMobID_t& b) { return std::memcmp(&a, &b, sizeof(aafMobID_t)) == 0; }

// The property is tested before it is read, so a mob that has not been given an id simply matches
// nothing.
bool MobHasId(const CObject* mob, const aafMobID_t& id) {
    return mob->Has(P::Mob_MobID) && SameMobID(mob->Get<aafMobID_t>(P::Mob_MobID), id);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CFile

void* CFile::Face(REFIID iid) {
    // Both IIDs yield the same pointer, which keeps to the COM rule that an object has one
    // IUnknown identity.
    if (iid == IID_IUnknown || iid == IID_IAAFFile) {
        return static_cast<IAAFFile*>(this);
    }
    return nullptr;
}

// Builds a complete file in memory: a model, a dictionary with its built-in definitions, an empty
// content storage and one identification, all tied together by a header. The result is already
// open and has no storage behind it, so once closed it cannot be opened again.
Ref<CFile> CFile::NewTransient(const aafProductIdentification_t& identification) {
    if (identification.companyName == nullptr || identification.productName == nullptr) {
        Fail(AAFRESULT_NEED_PRODUCT_IDENT);
    }
    Ref<Model> model = Model::Create();
    Ref<CObject> dictionary = NewInstance(model.get(), C::Dictionary);
    static_cast<CDictionary*>(dictionary.get())->AddBuiltins();

    Ref<CObject> content = NewInstance(model.get(), C::ContentStorage);
    // Asking for the list creates it, so a new file has an empty mob list rather than a missing
    // property.
    content->List(P::ContentStorage_Mobs);

    Ref<CObject> ident = NewInstance(model.get(), C::Identification);
    ident->SetString(P::Identification_CompanyName, identification.companyName);
    ident->SetString(P::Identification_ProductName, identification.productName);
    ident->SetString(P::Identification_ProductVersionString, WideOrEmpty(identification.productVersionString));
    ident->Set(P::Identification_ProductID, identification.productID);
    // Platform and product version are optional and are left absent when not given.
    // CIdentification::GetProductVersion then answers AAFRESULT_PROP_NOT_PRESENT instead of a
    // made-up zero version.
    if (identification.platform != nullptr) {
        ident->SetString(P::Identification_Platform, identification.platform);
    }
    if (identification.productVersion != nullptr) {
        SetVersion(ident.get(), P::Identification_ProductVersion, *identification.productVersion);
    }
    ident->Set(P::Identification_Date, NowStamp());
    SetVersion(ident.get(), P::Identification_ToolkitVersion, kToolkitVersion);
    // This id is what CHeader::LookupIdentification searches for. Its presence also marks the
    // identification as set up, so calling Initialize on it later fails.
    ident->Set(P::Identification_GenerationAUID, NewUID());

    // The temporary Ref from NewInstance lives until the end of this statement, long enough for
    // header to take its own reference to the object.
    Ref<CHeader> header(static_cast<CHeader*>(NewInstance(model.get(), C::Header).get()));
    header->Set<aafInt16>(P::Header_ByteOrder, 0x4949);
    header->Set(P::Header_LastModified, NowStamp());
    header->Set(P::Header_Version, aafVersionType_t{1, 1});
    header->SetStrong(P::Header_Content, content.get());
    header->SetStrong(P::Header_Dictionary, dictionary.get());
    header->InsertInList(P::Header_IdentificationList, 0, ident.get());

    Ref<CFile> file(new CFile());
    file->m_Header = header;
    file->m_Open = true;
    return file;
}

// Gives a file that is still closed: nothing is read from the storage until Open is called. The
// reference taken here keeps the storage alive for that, and the destructor gives it back.
Ref<CFile> CFile::OnStorage(IAAFRawStorage* storage) {
    Ref<CFile> file(new CFile());
    NotNull(storage)->AddRef();
    file->m_Storage = storage;
    return file;
}

CFile::~CFile() {
    // Transient files have no storage, so there is nothing to give back for them.
    if (m_Storage != nullptr) {
        m_Storage->Release();
    }
}

HRESULT CFile::Open() {
    return Guard([&] {
        // Tested first, so that an open file of either sort answers AAFRESULT_ALREADY_OPEN and not
        // the more general AAFRESULT_BADOPEN.
        if (m_Open) {
            Fail(AAFRESULT_ALREADY_OPEN);
        }
        // Without a storage there is nothing to read from, which rules out transient files. Close
        // clears m_Header, so a file on a storage passes this test again after Close and its
        // header is read anew.
        if (m_Storage == nullptr || m_Header) {
            Fail(AAFRESULT_BADOPEN);  // a transient file, or one already closed
        }
        // The reader builds a whole CFile, of which just the header is kept; the shared reference
        // lets it outlive that temporary file. m_Open is set last, so a failed read leaves this
        // file closed.
        Ref<CFile> read = ReadMXFHeader(m_Storage);
        m_Header = read->m_Header;
        m_Open = true;
    });
}

// Copies the mobs whose ids the destination does not have yet. A mob already there under the same
// id stays as it is, and a source mob without an id is passed over.
HRESULT CFile::SaveCopyAs(IAAFFile* destinationFace) {
    return Guard([&] {
        FailIfHooked(FailingCall::SaveCopyAs);
        if (!m_Open) {
            Fail(AAFRESULT_NOT_OPEN);
        }
        CHeader* destination = OpenHeaderOf(destinationFace);
        // Two files may share one header object, so the headers are compared and not the file
        // pointers. Copying a file into itself is refused.
        if (destination == m_Header.get()) {
            Fail(AAFRESULT_INVALID_PARAM);
        }
        for (const Ref<CObject>& mob : m_Header->Mobs()) {
            if (mob->Has(P::Mob_MobID) && destination->FindMob(mob->Get<aafMobID_t>(P::Mob_MobID)) == nullptr) {
                // The flags are the ones CMob::CloneExternal passes: dependencies are not
                // followed, since this loop visits the whole mob list anyway, and media is
                // included. The destination is asked again for each mob, so mobs cloned earlier in
                // the loop count as present.
                CloneMobInto(static_cast<CMob*>(mob.get()), destination, false, true);
            }
        }
    });
}

HRESULT CFile::GetHeader(IAAFHeader** out) {
    return Guard([&] {
        if (!m_Open) {
            Fail(AAFRESULT_NOT_OPEN);
        }
        HandOutAs<IAAFHeader>(m_Header.get(), IID_IAAFHeader, out);
    });
}

HRESULT CFile::GetRevision(aafFileRev_t* out) {
    return Guard([&] { *NotNull(out) = kAAFRev2; });
}

// Writes nothing; the result just tells whether the file is open.
HRESULT CFile::Save() { return m_Open ? AAFRESULT_SUCCESS : AAFRESULT_NOT_OPEN; }

HRESULT CFile::Close() {
    if (!m_Open) {
        return AAFRESULT_NOT_OPEN;
    }
    m_Open = false;
    // Drops the file's own reference. Methods that need the header test m_Open first, so they fail
    // with AAFRESULT_NOT_OPEN rather than meet a null pointer.
    m_Header.Reset();
    return AAFRESULT_SUCCESS;
}

HRESULT CFile::GetDictionary(IAAFDictionary** out) {
    return Guard([&] {
        if (!m_Open) {
            Fail(AAFRESULT_NOT_OPEN);
        }
        // Check turns a failing HRESULT from the header into a failure of this call, so the caller
        // sees the original code.
        Check(m_Header->GetDictionary(out));
    });
}

CFile* FileImpl(IAAFFile* face) {
    // The interface pointer comes from outside and might belong to another implementation of
    // IAAFFile. The dynamic cast finds that out, and such an object is refused with
    // AAFRESULT_INVALID_OBJ.
    auto* file = dynamic_cast<CFile*>(NotNull(face));
    if (file == nullptr) {
        Fail(AAFRESULT_INVALID_OBJ);
    }
    return file;
}

// The common entry for methods that take a destination file, such as SaveCopyAs and
// CMob::CloneExternal. It rejects null, foreign and closed files. The pointer returned is
// borrowed, so it must not be kept beyond the file's closing.
CHeader* OpenHeaderOf(IAAFFile* face) {
    CFile* file = FileImpl(face);
    if (!file->IsOpen()) {
        Fail(AAFRESULT_NOT_OPEN);
    }
    return file->Header();
}

// ---------------------------------------------------------------------------------------------
// CHeader

void* CHeader::Face(REFIID iid) {
    if (iid == IID_IAAFHeader) {
        // IAAFHeader is reached as the base of IAAFHeader2, so both interfaces lead to the same
        // part of the object.
        return static_cast<IAAFHeader*>(static_cast<IAAFHeader2*>(this));
    }
    if (iid == IID_IAAFHeader2) {
        return static_cast<IAAFHeader2*>(this);
    }
    return CObject::Face(iid);
}

// Returns a copy of the list with its own references, so callers can add or remove mobs while they
// loop over it.
std::vector<Ref<CObject>> CHeader::Mobs() const {
    return Content()->ListItems(P::ContentStorage_Mobs);
}

// A linear search that returns a borrowed pointer, or null when there is no match. A file without
// a mob list is treated like one with an empty list.
CObject* CHeader::FindMob(const aafMobID_t& id) const {
    const std::vector<Ref<CObject>>* list = Content()->FindList(P::ContentStorage_Mobs);
    if (list != nullptr) {
        for (const Ref<CObject>& mob : *list) {
            if (MobHasId(mob.get(), id)) {
                return mob.get();
            }
        }
    }
    return nullptr;
}

CObject* CHeader::FindEssenceData(const aafMobID_t& id) const {
    const std::vector<Ref<CObject>>* list = Content()->FindList(P::ContentStorage_EssenceData);
    if (list != nullptr) {
        for (const Ref<CObject>& data : *list) {
            // Entries are matched by the id of the mob they belong to; one that has no id yet is
            // skipped.
            if (data->Has(P::EssenceData_MobID) && SameMobID(data->Get<aafMobID_t>(P::EssenceData_MobID), id)) {
                return data.get();
            }
        }
    }
    return nullptr;
}

// Keeps mob ids unique within a file: a mob needs an id before it can be added, and the id must
// not be taken. CMob::SetMobID guards the same rule when the id of a mob already in a file
// changes.
void CHeader::AddMobObject(CObject* mob) {
    if (!mob->Has(P::Mob_MobID)) {
        Fail(AAFRESULT_NOT_INITIALIZED);
    }
    if (FindMob(mob->Get<aafMobID_t>(P::Mob_MobID)) != nullptr) {
        Fail(AAFRESULT_DUPLICATE_MOBID);
    }
    CObject* content = Content();
    content->AppendToList(P::ContentStorage_Mobs, mob);
}

HRESULT CHeader::LookupMob(aafMobID_constref id, IAAFMob** out) {
    return Guard([&] {
        NotNull(out);
        CObject* mob = FindMob(id);
        if (mob == nullptr) {
            Fail(AAFRESULT_MOB_NOT_FOUND);
        }
        HandOutAs<IAAFMob>(mob, IID_IAAFMob, out);
    });
}

HRESULT CHeader::CountMobs(aafMobKind_t kind, aafNumSlots_t* out) {
    return Guard([&] {
        NotNull(out);
        // Refused before counting starts, since MobMatches and IsOfKind have no notion of a
        // primary mob and would give a misleading zero.
        if (kind == kAAFPrimaryMob) {
            Fail(AAFRESULT_NOT_IMPLEMENTED);
        }
        aafNumSlots_t count = 0;
        for (const Ref<CObject>& mob : Mobs()) {
            if (static_cast<CMob*>(mob.get())->IsOfKind(kind)) {
                ++count;
            }
        }
        *out = count;
    });
}

namespace {

// Tests one mob against one search criterion. The tag decides which member of the tags union is
// valid, so no other member may be read in that case.
bool MobMatches(CMob* mob, const aafSearchCrit_t& criteria) {
    switch (criteria.searchTag) {
        case kAAFNoSearch:
            return true;
        case kAAFByMobID:
            return MobHasId(mob, criteria.tags.mobID);
        case kAAFByMobKind:
            return mob->IsOfKind(criteria.tags.mobKind);
        case kAAFByName:
            // The null test must come before the comparison, which would otherwise read through a
            // null string pointer.
            return criteria.tags.name != nullptr && mob->Has(P::Mob_Name) &&
                   mob->GetString(P::Mob_Name) == criteria.tags.name;
        case kAAFByClass:
            // Walks from the mob's own class up through its parents, so searching for a base class
            // also finds mobs of the classes derived from it.
            for (const ClassDef* c = mob->Class(); c != nullptr; c = c->parent) {
                if (c->id == criteria.tags.objClass) {
                    return true;
                }
            }
            return false;
        case kAAFByDataDef: {
            const std::vector<Ref<CObject>>* slots = mob->FindList(P::Mob_Slots);
            // One matching slot is enough. Slots with no segment, and segments with no data
            // definition, are passed over. The definition ids must be equal; whether one
            // definition converts to the other is not considered.
            for (size_t i = 0; slots != nullptr && i < slots->size(); ++i) {
                CObject* segment = (*slots)[i]->GetStrong(P::MobSlot_Segment);
                CObject* def = segment != nullptr ? segment->GetWeak(P::Component_DataDefinition) : nullptr;
                if (def != nullptr && static_cast<CDefObject*>(def)->DefId() == criteria.tags.datadef) {
                    return true;
                }
            }
            return false;
        }
        case kAAFByUsageCode:
            return mob->Has(P::Mob_UsageCode) && mob->Get<aafUID_t>(P::Mob_UsageCode) == criteria.tags.usageCode;
        case kAAFByMediaCrit:
            Fail(AAFRESULT_NOT_IMPLEMENTED);
        default:
            Fail(AAFRESULT_ILLEGAL_VALUE);
    }
}

}  // namespace

HRESULT CHeader::GetMobs(aafSearchCrit_t* criteria, IEnumAAFMobs** out) {
    return Guard([&] {
        NotNull(out);
        // Checked ahead of the loop so that the answer does not depend on the contents: a test
        // made per mob would never run in a file without mobs.
        if (criteria != nullptr && criteria->searchTag == kAAFByMobKind && criteria->tags.mobKind == kAAFPrimaryMob) {
            Fail(AAFRESULT_NOT_IMPLEMENTED);
        }
        std::vector<Ref<CObject>> found;
        for (const Ref<CObject>& mob : Mobs()) {
            // Null criteria select the whole list.
            if (criteria == nullptr || MobMatches(static_cast<CMob*>(mob.get()), *criteria)) {
                found.push_back(mob);
            }
        }
        HandOutMobEnum(std::move(found), out);
    });
}

HRESULT CHeader::AddMob(IAAFMob* face) {
    return Guard([&] { AddMobObject(NotNull(ImplAs<CMob>(face))); });
}

HRESULT CHeader::RemoveMob(IAAFMob* face) {
    return Guard([&] {
        CMob* mob = NotNull(ImplAs<CMob>(face));
        // The owner tells whether the mob sits in this file's content storage. A mob that was
        // never added, or that belongs to another file, is reported as not found.
        if (mob->Owner() != Content()) {
            Fail(AAFRESULT_MOB_NOT_FOUND);
        }
        Content()->RemoveObjectFromList(P::ContentStorage_Mobs, mob);
    });
}

HRESULT CHeader::CountEssenceData(aafUInt32* out) {
    return Guard([&] {
        NotNull(out);
        *out = Content()->ListCount(P::ContentStorage_EssenceData);
    });
}

HRESULT CHeader::IsEssenceDataPresent(aafMobID_constref id, aafFileFormat_t format, aafBoolean_t* out) {
    return Guard([&] {
        NotNull(out);
        // Values other than these two are errors. Foreign media is accepted as a question, but its
        // answer is false without a search.
        if (format != kAAFEssence && format != kAAFForeignMedia) {
            Fail(AAFRESULT_ILLEGAL_VALUE);
        }
        *out = format == kAAFEssence && FindEssenceData(id) != nullptr ? kAAFTrue : kAAFFalse;
    });
}

HRESULT CHeader::EnumEssenceData(IEnumAAFEssenceData** out) {
    return Guard([&] {
        HandOutEssenceDataEnum(Content()->ListItems(P::ContentStorage_EssenceData), out);
    });
}

HRESULT CHeader::AddEssenceData(IAAFEssenceData* face) {
    return Guard([&] {
        CEssenceData* data = NotNull(ImplAs<CEssenceData>(face));
        // The mob id is the key of essence data, so CEssenceData::Initialize has to run before the
        // object is added. One id may have one essence data object in the file.
        if (!data->Has(P::EssenceData_MobID)) {
            Fail(AAFRESULT_NOT_INITIALIZED);
        }
        if (FindEssenceData(data->Get<aafMobID_t>(P::EssenceData_MobID)) != nullptr) {
            Fail(AAFRESULT_DUPLICATE_MOBID);
        }
        CObject* content = Content();
        content->AppendToList(P::ContentStorage_EssenceData, data);
    });
}

HRESULT CHeader::RemoveEssenceData(IAAFEssenceData* face) {
    return Guard([&] { Content()->RemoveObjectFromList(P::ContentStorage_EssenceData, ImplAs<CEssenceData>(face)); });
}

HRESULT CHeader::LookupEssenceData(aafMobID_constref id, IAAFEssenceData** out) {
    return Guard([&] {
        NotNull(out);
        CObject* data = FindEssenceData(id);
        if (data == nullptr) {
            // The same code as for a missing mob, because essence data is looked up by mob id.
            Fail(AAFRESULT_MOB_NOT_FOUND);
        }
        HandOutAs<IAAFEssenceData>(data, IID_IAAFEssenceData, out);
    });
}

HRESULT CHeader::GetDictionary(IAAFDictionary** out) {
    return Guard([&] {
        NotNull(out);
        HandOutAs<IAAFDictionary>(NotNull(GetStrong(P::Header_Dictionary)), IID_IAAFDictionary, out);
    });
}

HRESULT CHeader::GetLastIdentification(IAAFIdentification** out) {
    return Guard([&] {
        NotNull(out);
        const std::vector<Ref<CObject>>* list = FindList(P::Header_IdentificationList);
        if (list == nullptr || list->empty()) {
            Fail(AAFRESULT_OBJECT_NOT_FOUND);
        }
        // AppendIdentification adds at the end, so the back of the list is the most recent entry.
        HandOutAs<IAAFIdentification>(list->back().get(), IID_IAAFIdentification, out);
    });
}

HRESULT CHeader::LookupIdentification(aafUID_constref generation, IAAFIdentification** out) {
    return Guard([&] {
        NotNull(out);
        const std::vector<Ref<CObject>>* list = FindList(P::Header_IdentificationList);
        // A missing list is handled like an empty one: the loop does not run and the call ends in
        // AAFRESULT_OBJECT_NOT_FOUND. If several entries carry the same generation id, the first
        // is returned.
        for (size_t i = 0; list != nullptr && i < list->size(); ++i) {
            CObject* ident = (*list)[i].get();
            if (ident->Has(P::Identification_GenerationAUID) &&
                ident->Get<aafUID_t>(P::Identification_GenerationAUID) == generation) {
                HandOutAs<IAAFIdentification>(ident, IID_IAAFIdentification, out);
                return;
            }
        }
        Fail(AAFRESULT_OBJECT_NOT_FOUND);
    });
}

HRESULT CHeader::CountIdentifications(aafUInt32* out) {
    return Guard([&] {
        NotNull(out);
        *out = ListCount(P::Header_IdentificationList);
    });
}

HRESULT CHeader::GetIdentifications(IEnumAAFIdentifications** out) {
    return Guard([&] {
        HandOutIdentificationEnum(ListItems(P::Header_IdentificationList), out);
    });
}

HRESULT CHeader::AppendIdentification(IAAFIdentification* face) {
    return Guard([&] {
        CIdentification* ident = NotNull(ImplAs<CIdentification>(face));
        AppendToList(P::Header_IdentificationList, ident);
    });
}

HRESULT CHeader::GetIdentificationAt(aafUInt32 index, IAAFIdentification** out) {
    return Guard([&] {
        NotNull(out);
        HandOutAt<IAAFIdentification>(FindList(P::Header_IdentificationList), index, IID_IAAFIdentification, out);
    });
}

HRESULT CHeader::GetRefImplVersion(aafProductVersion_t* out) {
    // This is the version of the running library. The version of the toolkit that made an entry in
    // the file comes from CIdentification::GetRefImplVersion.
    return Guard([&] { *NotNull(out) = kToolkitVersion; });
}

namespace {

// Gathers container format ids from a descriptor and, by recursion, from the descriptors nested in
// it. Ids keep the order in which they are first met and are not repeated. A null descriptor adds
// nothing, so callers need not test for one.
void CollectContainers(CObject* descriptor, std::vector<aafUID_t>& found) {
    if (descriptor == nullptr) {
        return;
    }
    // The class is tested before the property is read, as the container format is a property of
    // file descriptors.
    if (CObject* format = descriptor->Class()->IsA(C::FileDescriptor)
                              ? descriptor->GetWeak(P::FileDescriptor_ContainerFormat)
                              : nullptr) {
        const aafUID_t id = static_cast<CDefObject*>(format)->DefId();
        if (std::find(found.begin(), found.end(), id) == found.end()) {
            found.push_back(id);
        }
    }
    // A separate test and not an else, so a multiple descriptor can add its own format as well as
    // those inside it. With format A outside and two inner descriptors of format B, found ends as
    // A, B.
    if (descriptor->Class()->IsA(C::MultipleDescriptor)) {
        if (const auto* list = descriptor->FindList(P::MultipleDescriptor_FileDescriptors)) {
            for (const Ref<CObject>& inner : *list) {
                CollectContainers(inner.get(), found);
            }
        }
    }
}

}  // namespace

// Rebuilds the stored container list from the source mobs' descriptors and replaces the previous
// one. The count, get and presence methods below read the stored list, so after descriptors change
// their answers stay the same until this is called.
HRESULT CHeader::UpdateEssenceContainers() {
    return Guard([&] {
        std::vector<aafUID_t> found;
        for (const Ref<CObject>& mob : Mobs()) {
            if (mob->Class()->IsA(C::SourceMob)) {
                CollectContainers(mob->GetStrong(P::SourceMob_EssenceDescription), found);
            }
        }
        SetArray(P::Header_EssenceContainers, found.data(), found.size());
    });
}

HRESULT CHeader::CountEssenceContainers(aafUInt32* out) {
    return ArraySizeOut<aafUID_t>(P::Header_EssenceContainers, out);
}

HRESULT CHeader::GetEssenceContainers(aafUInt32 count, aafUID_t* out) {
    return ArrayOut(P::Header_EssenceContainers, count, out);
}

HRESULT CHeader::IsEssenceContainerPresent(aafUID_constref container, aafBoolean_t* out) {
    return Guard([&] {
        NotNull(out);
        const ValueData* data = &Present(P::Header_EssenceContainers);
        *out = kAAFFalse;
        // The array is stored as ids of 16 bytes packed end to end. The bound admits whole ids and
        // nothing else: with 40 bytes, offsets 0 and 16 are compared, and the last 8 bytes are not
        // read as an id.
        for (size_t at = 0; at + sizeof(aafUID_t) <= data->bytes.size(); at += sizeof(aafUID_t)) {
            if (std::memcmp(data->bytes.data() + at, &container, sizeof(aafUID_t)) == 0) {
                *out = kAAFTrue;
            }
        }
    });
}

// ---------------------------------------------------------------------------------------------
// CIdentification

CRAVEL_FACE(CIdentification, CObject, IAAFIdentification)

HRESULT CIdentification::Initialize(aafCharacter_constptr company, aafCharacter_constptr product,
                                    aafCharacter_constptr version, aafUID_constref productID) {
    return Guard([&] {
        // The three names are checked before the first property is set, so a null argument leaves
        // the object untouched.
        NotNull(company);
        NotNull(product);
        NotNull(version);
        // The generation id serves as the mark of an initialized object. It is set last, so if an
        // earlier step fails, Initialize can be called again.
        if (Has(P::Identification_GenerationAUID)) {
            Fail(AAFRESULT_ALREADY_INITIALIZED);
        }
        SetString(P::Identification_CompanyName, company);
        SetString(P::Identification_ProductName, product);
        SetString(P::Identification_ProductVersionString, version);
        Set(P::Identification_ProductID, productID);
        Set(P::Identification_Date, NowStamp());
        SetVersion(this, P::Identification_ToolkitVersion, kToolkitVersion);
        Set(P::Identification_GenerationAUID, NewUID());
    });
}

HRESULT CIdentification::GetProductVersion(aafProductVersion_t* out) {
    // Initialize stores a version string but not this packed version, so the call fails with
    // AAFRESULT_PROP_NOT_PRESENT until SetProductVersion has been used or the value came with the
    // file.
    return Guard([&] { *NotNull(out) = UnpackVersion(Find(Prop(P::Identification_ProductVersion))); });
}
HRESULT CIdentification::SetProductVersion(aafProductVersion_constref version) {
    return Guard([&] { SetVersion(this, P::Identification_ProductVersion, version); });
}
HRESULT CIdentification::GetRefImplVersion(aafProductVersion_t* out) {
    return Guard([&] { *NotNull(out) = UnpackVersion(Find(Prop(P::Identification_ToolkitVersion))); });
}

// ---------------------------------------------------------------------------------------------
// CEssenceData

CRAVEL_FACE(CEssenceData, CObject, IAAFEssenceData)

HRESULT CEssenceData::Initialize(IAAFSourceMob* fileMob) {
    return Guard([&] {
        CMob* mob = NotNull(ImplAs<CMob>(fileMob));
        // The link to the mob is its id, not a reference to the object. Changing the mob's id
        // afterwards does not change the id stored here.
        Set(P::EssenceData_MobID, mob->Id());
    });
}

}  // namespace cravel::detail

// ---------------------------------------------------------------------------------------------
// Opening files

using namespace cravel::detail;

extern "C" HRESULT AAFFileOpenTransient(aafProductIdentification_t* pIdent, IAAFFile** ppFile) {
    return Guard([&] {
        NotNull(pIdent);
        NotNull(ppFile);
        FailIfHooked(cravel::FailingCall::OpenTransient);
        Ref<CFile> file = CFile::NewTransient(*pIdent);
        // The local Ref gives up its reference when this scope ends; the extra one taken here
        // passes to the caller. The out pointer is set after everything that can fail.
        file->Retain();
        *ppFile = file.get();
    });
}

extern "C" HRESULT AAFFileOpenExistingRead(aafCharacter_constptr pFileName, aafUInt32 /*modeFlags*/,
                                           IAAFFile** ppFile) {
    return Guard([&] {
        NotNull(pFileName);
        NotNull(ppFile);
        FailIfHooked(cravel::FailingCall::OpenExistingRead);
        struct stat info {};
        // A missing path and one that is not a regular file, such as a directory, both count as
        // file not found.
        if (stat(ToUtf8(pFileName).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            Fail(AAFRESULT_FILE_NOT_FOUND);
        }
        IAAFRawStorage* storage = nullptr;
        // The holder owns the storage object, while storage is a plain pointer to it. The holder
        // must therefore stay in scope while the header is read.
        const Ref<RefCounted> holder = OpenFileRawStorage(ToUtf8(pFileName), &storage);
        Ref<CFile> file = ReadMXFHeader(storage);
        // Runs before the caller receives the file, so changes made here are part of what it first
        // sees.
        EditOpenedFile(file.get());
        file->Retain();
        *ppFile = file.get();
    });
}

extern "C" HRESULT AAFFileOpenNewModifyEx(aafCharacter_constptr pFileName, aafUID_constptr /*pFileKind*/,
                                          aafUInt32 /*modeFlags*/, aafProductIdentification_t* pIdent,
                                          IAAFFile** ppFile) {
    return Guard([&] {
        NotNull(pFileName);
        NotNull(pIdent);
        NotNull(ppFile);
        // The null checks come first, so a missing argument is reported as such before the call is
        // refused.
        Fail(AAFRESULT_NOT_IMPLEMENTED);  // no AAF file is ever written to disk
    });
}

extern "C" HRESULT AAFCreateAAFFileOnRawStorage(IAAFRawStorage* pRawStorage, aafFileExistence_t existence,
                                                aafFileAccess_t access, aafUID_constptr /*pFileKind*/,
                                                aafUInt32 /*modeFlags*/,
                                                aafProductIdentification_constptr /*pIdent*/, IAAFFile** ppNewFile) {
    return Guard([&] {
        NotNull(pRawStorage);
        NotNull(ppNewFile);
        // Values outside the enumerations are invalid parameters. Known values that are not
        // supported, such as a new file with write access, get AAFRESULT_NOT_IMPLEMENTED below, so
        // a caller can tell the two apart.
        if (existence != kAAFFileExistence_new && existence != kAAFFileExistence_existing) {
            Fail(AAFRESULT_INVALID_PARAM);
        }
        if (access != kAAFFileAccess_read && access != kAAFFileAccess_write && access != kAAFFileAccess_modify) {
            Fail(AAFRESULT_INVALID_PARAM);
        }
        // Nothing is written through a storage: only an existing file read as MXF header metadata.
        if (existence != kAAFFileExistence_existing || access != kAAFFileAccess_read) {
            Fail(AAFRESULT_NOT_IMPLEMENTED);
        }
        // The file is handed over still closed. The caller must call Open on it, and it is there
        // that storage contents which cannot be read show up as an error.
        Ref<CFile> file = CFile::OnStorage(pRawStorage);
        file->Retain();
        *ppNewFile = file.get();
    });
}
