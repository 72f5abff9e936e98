/*
 * Decides whether a folder is a medium of this bundle and hands the host the components that
 * describe it. The volume test finds the media folder, looks for the clip folder and the index,
 * then has a metadata handler read the index. The same folder search gives the media format its
 * path, which goes on to the master clips. Components come from the factory kept in
 * InitializeInstance, so that call must come first, and their ids come from the VolumeBundle.
 * Failures inside travel as thrown result codes, and the creating calls hand out an object only
 * after its setup succeeded.
 */
#include "tolvane_volume.h"

#include <cstring>
#include <utility>

#include "drusk/vesk_volume.h"
#include "frame/ids_tolvane.h"
#include "frame/lorn_guard.h"
#include "frame/lorn_strings.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "tolvane_master_clips.h"
#include "tolvane_metadata_handler.h"

namespace Vesk::Impl {

CFSringRefToUTF16 CLIP_FOLDERNAME(CFSTR("Clip"));

namespace {

// The order matters, because the second folder is looked for inside the first when that one was
// entered.
const char* const kTolvaneMediaFolders[] = {"ZUVIZADU", "OstrelROOT"};

}  // namespace

// The values follow the field order of VolumeBundle. The five ids share one type, so swapping two
// would still compile and create the wrong component. Volume and media format keep a reference to
// their bundle, so it has to outlive them.
const VolumeBundle kTolvaneVolumeBundle = {
    kTolvaneMediaFolders,          sizeof kTolvaneMediaFolders / sizeof kTolvaneMediaFolders[0],
    &CompID_TolvaneVolumeInfo,     &CompID_TolvaneMediaFormat,
    &CompID_TolvaneMasterClips,    &CompID_TolvaneMetadataHandler,
    &CompID_TolvaneContainer,
};

namespace {

// The folder a medium keeps "Clip" and its index in: the given one, or the bundle's media folders
// entered one after the other where they exist. `volume` is left in that folder.
VeskString MediaFolder(VeskVolume& volume, ILornString* path, const VolumeBundle& bundle) {
    VeskString current(path, 0);
    // On a medium at "/M" that holds ZUVIZADU/OstrelROOT, `current` goes from "/M" to
    // "/M/ZUVIZADU" and then "/M/ZUVIZADU/OstrelROOT". A folder that cannot be entered is skipped,
    // so with neither present the given path is the answer.
    for (size_t i = 0; i < bundle.mediaFolderCount; ++i) {
        if (volume.ChangeDir(bundle.mediaFolders[i]) == 0) {
            ILornString* full = volume.GetFullPath();
            if (full == nullptr) throw static_cast<int>(LORN_E_OUTOFMEMORY);
            current = VeskString(full, 1);
        }
    }
    return current;
}

// A component of this bundle made through the host's factory as `iid` into `out`, cast to its
// class. A failed creation is thrown as its result, a component of another class as 0x8000FFFF;
// either way nothing is handed out.
template <class Class, class Interface>
Class* Create(const LornPtr<ILornComponentFactory>& factory, const lornUID& componentId, const lornUID& iid,
              LornPtr<Interface>& out) {
    if (!factory) throw static_cast<int>(LORN_E_POINTER);
    // Held locally until the class is confirmed, so a throw below releases the new component and
    // leaves `out` as it was.
    LornPtr<Interface> made;
    lorncheck(factory->CreateInstance(componentId, nullptr, iid, made.OutArg()));
    // Callers need methods of the class that the interface lacks, such as SetVolumePath, hence the
    // cast to the concrete type.
    Class* object = dynamic_cast<Class*>(made.get());
    if (object == nullptr) throw static_cast<int>(LORN_E_UNEXPECTED);
    // `out` now owns the component. The plain pointer returned adds no reference and is good only
    // while `out` or another owner holds one.
    out = std::move(made);
    return object;
}

// A new host string holding `text`, handed out with its one reference.
int32_t NewHostString(const VeskString& text, ILornString** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    return Guarded([&] {
        ILornString* made = nullptr;
        lorncheck(VeskString::CreateString(&made));
        const int32_t assigned = made->Assign(text.GetUnicodeType(), text.InArg());
        if (assigned < 0) {
            // `made` is a raw pointer, so a failed assignment has to release it by hand; `out` is
            // not written in that case.
            made->Release();
            return assigned;
        }
        *out = made;
        return static_cast<int32_t>(LORN_OK);
    });
}

// Fills `out` with one fact of the volume at `path`, read through a volume helper of its own.
template <class Value, class Read>
int32_t VolumeFact(const VeskString& path, Value* out, Read read) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    return Guarded([&] {
        // The helper lives for this one call, so each query asks the volume afresh. If `read`
        // throws, `out` keeps its old value.
        VeskVolume volume(path);
        *out = read(volume);
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace

// TolvaneMediaVolume

int32_t TolvaneMediaVolume::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<TolvaneMediaVolume>(host, outer, iid, out);
}

int32_t TolvaneMediaVolume::InitializeInstance(ILornUnknown* host) { return KeepHostFactory(host, m_ComponentFactory); }

int32_t TolvaneMediaVolume::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    // The cast before storing matters: with several bases, the void pointer must carry the address
    // of the IMediaVolume part. AddRef gives the caller a reference of its own. Other ids go to
    // the base class.
    if (IsEqualUID(iid, IID_IMediaVolume)) {
        *out = static_cast<IMediaVolume*>(this);
        AddRef();
        return LORN_OK;
    }
    return CLornUnknown::InternalQueryInterface(iid, out);
}

bool TolvaneMediaVolume::DoridOzeXMLPathExists(const VeskString& path) {
    VeskVolume volume(path);
    VeskVolume::SearchHandle handle = 0;
    // The search ends when the helper returns a null name, which also covers a folder without a
    // match.
    for (VeskString name(volume.GetFirstFile("*.xml", handle), 1); name.InArg() != nullptr;
         name = VeskString(volume.GetNextFile(handle), 1)) {
        const char* text = name.GetUTF8String();
        // The comparison is case-sensitive and covers the whole name, so "Doridoze.xml" or
        // "DORIDOZE.Xml" does not count.
        if (std::strcmp(text, "DORIDOZE.XML") == 0 || std::strcmp(text, "DORIDOZE.xml") == 0) return true;
    }
    return false;
}

int32_t TolvaneMediaVolume::IsVolumeSupported(ILornString* path) {
    try {
        VeskVolume volume(path);
        const VeskString current = MediaFolder(volume, path, m_Bundle);
        // MediaFolder left `volume` in the media folder, so "Clip" is looked for there and not in
        // the path the host gave. This and the index name test come before the costlier work of
        // creating a handler and parsing.
        if (volume.DirExists(VeskString(static_cast<const uint16_t*>(CLIP_FOLDERNAME))) == 0) return 0;
        if (!DoridOzeXMLPathExists(current)) return 0;

        LornPtr<IMetadata> metadata;
        TolvaneMetadataHandler* handler =
            Create<TolvaneMetadataHandler>(m_ComponentFactory, *m_Bundle.metadataHandler, IID_IMetadata, metadata);
        // The volume has to be set first, since the index path is worked out from it. `metadata`
        // keeps the handler alive for the calls that follow.
        if (handler->SetVolume(current.InArg()) < 0) return 0;
        const std::wstring index = handler->GetDORIDOZEXMLPath();
        return handler->IsSupportedVolume(GetILornStringFromWString(index).get()) ? 1 : 0;
    } catch (...) {
        // The host asks a yes or no question, so a thrown code, such as one from an index that
        // cannot be confirmed or parsed, becomes a plain "not supported".
        return 0;
    }
}

int32_t TolvaneMediaVolume::GetVolumeInfo(ILornString* path, IVolumeInfo** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    *out = nullptr;
    LornPtr<IVolumeInfo> made;
    const int32_t result = Guarded([&] {
        // The facts are read from the path as the host gave it, without entering the media folders
        // as GetMediaFormat does.
        Create<TolvaneVolumeInfo>(m_ComponentFactory, *m_Bundle.volumeInfo, IID_IVolumeInfo, made)
            ->SetVolumePath(VeskString(kLornUTF16, path));
        return static_cast<int32_t>(LORN_OK);
    });
    // `made` gives up its reference to the caller only on success. After a failure it releases
    // whatever was created, and the caller sees the null stored above.
    if (result >= 0) *out = made.detach();
    return result;
}

int32_t TolvaneMediaVolume::GetMediaFormat(ILornString* path, IMediaFormat** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    *out = nullptr;
    LornPtr<IMediaFormat> made;
    const int32_t result = Guarded([&] {
        TolvaneMediaFormat* format =
            Create<TolvaneMediaFormat>(m_ComponentFactory, *m_Bundle.mediaFormat, IID_IMediaFormat, made);
        VeskVolume volume(path);
        // The format gets the media folder, not the host's path, because the master clips later
        // receive this same path and expect "Clip" and the index in it.
        format->SetVolumePath(VeskString(kLornUTF16, MediaFolder(volume, path, m_Bundle).InArg()));
        return static_cast<int32_t>(LORN_OK);
    });
    if (result >= 0) *out = made.detach();
    return result;
}

int32_t TolvaneMediaVolume::GetPartnerMSPGUID(lornUID* out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    *out = *m_Bundle.container;
    return LORN_OK;
}

// TolvaneMediaFormat

int32_t TolvaneMediaFormat::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<TolvaneMediaFormat>(host, outer, iid, out);
}

int32_t TolvaneMediaFormat::InitializeInstance(ILornUnknown* host) { return KeepHostFactory(host, m_ComponentFactory); }

int32_t TolvaneMediaFormat::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    if (IsEqualUID(iid, IID_IMediaFormat)) {
        *out = static_cast<IMediaFormat*>(this);
        AddRef();
        return LORN_OK;
    }
    return CLornUnknown::InternalQueryInterface(iid, out);
}

// Refused without touching the output pointer, so callers must go by the result code.
int32_t TolvaneMediaFormat::GetSequences(ISequences**) { return LORN_E_NOTIMPL; }

int32_t TolvaneMediaFormat::GetMasterClips(IClips** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    *out = nullptr;
    LornPtr<IClips> made;
    const int32_t result = Guarded([&] {
        // Each call creates a new clips component. It is given its path but, unlike in
        // GetAAFMasterClips, parsing is not started here.
        Create<TolvaneMasterClips>(m_ComponentFactory, *m_Bundle.masterClips, IID_IClips, made)
            ->SetVolumePath(m_VolumePath);
        return static_cast<int32_t>(LORN_OK);
    });
    if (result >= 0) *out = made.detach();
    return result;
}

int32_t TolvaneMediaFormat::GetAAFMasterClips(IAAFClips** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    *out = nullptr;
    LornPtr<IAAFClips> made;
    const int32_t result = Guarded([&] {
        TolvaneMasterClips* clips =
            Create<TolvaneMasterClips>(m_ComponentFactory, *m_Bundle.masterClips, IID_IAAFClips, made);
        clips->SetVolumePath(m_VolumePath);
        // Runs after the path is set and inside the guarded block, so if parsing throws, the
        // component is dropped and not handed out half ready.
        clips->InitParsing();
        return static_cast<int32_t>(LORN_OK);
    });
    if (result >= 0) *out = made.detach();
    return result;
}

// TolvaneVolumeInfo

int32_t TolvaneVolumeInfo::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<TolvaneVolumeInfo>(host, outer, iid, out);
}

// Keeps nothing of the host: every fact comes from the volume helper.
int32_t TolvaneVolumeInfo::InitializeInstance(ILornUnknown* host) { return host == nullptr ? LORN_E_POINTER : LORN_OK; }

int32_t TolvaneVolumeInfo::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    // Both ids get the same IVolumeInfo2 pointer, which holds only as long as that interface
    // extends IVolumeInfo at the same address.
    if (IsEqualUID(iid, IID_IVolumeInfo) || IsEqualUID(iid, IID_IVolumeInfo2)) {
        *out = static_cast<IVolumeInfo2*>(this);
        AddRef();
        return LORN_OK;
    }
    return CLornUnknown::InternalQueryInterface(iid, out);
}

int32_t TolvaneVolumeInfo::GetVolumeSerialNumber(uint32_t* out) {
    return VolumeFact(m_VolumePath, out, [](VeskVolume& volume) { return volume.GetVolumeSerialNumber(); });
}

int32_t TolvaneVolumeInfo::GetVolumeName(ILornString** out) {
    return VolumeFact(m_VolumePath, out, [](VeskVolume& volume) {
        ILornString* label = volume.GetVolumeLabel();
        // A missing label becomes an error, so the caller does not get success together with a
        // null string.
        if (label == nullptr) throw static_cast<int>(LORN_E_OUTOFMEMORY);
        return label;
    });
}

int32_t TolvaneVolumeInfo::GetVolumeType(_VeskVolumeType* out) {
    return VolumeFact(m_VolumePath, out, [](VeskVolume& volume) { return volume.GetVolumeType(); });
}

int32_t TolvaneVolumeInfo::GetAssetModifiedTime(uint32_t* out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    *out = m_AssetModifiedTime;
    return LORN_OK;
}

int32_t TolvaneVolumeInfo::GetDeviceSerialNumber(ILornString** out) {
    return NewHostString(m_DeviceSerialNumber, out);
}

int32_t TolvaneVolumeInfo::GetVolumeRootFolder(ILornString** out) {
    // Returns the bare folder name "Clip", not a path. NewHostString guards its own work, but its
    // text argument is built before it is entered, so the outer guard covers that step.
    return Guarded([&] { return NewHostString(VeskString(static_cast<const uint16_t*>(CLIP_FOLDERNAME)), out); });
}

// TolvaneSequences

int32_t TolvaneSequences::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<TolvaneSequences>(host, outer, iid, out);
}

// The host is checked but not kept, because this component creates no others and needs no factory.
int32_t TolvaneSequences::InitializeInstance(ILornUnknown* host) { return host == nullptr ? LORN_E_POINTER : LORN_OK; }

// Only the first interface is handed out.
int32_t TolvaneSequences::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    if (IsEqualUID(iid, IID_ISequences)) {
        *out = static_cast<ISequences*>(this);
        // The class has two interface bases, so the cast names the one whose reference is counted,
        // matching the pointer just stored.
        static_cast<ISequences*>(this)->AddRef();
        return LORN_OK;
    }
    return CLornUnknown::InternalQueryInterface(iid, out);
}

}  // namespace Vesk::Impl
